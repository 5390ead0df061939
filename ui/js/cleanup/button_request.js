// A button's request in the duplicate review's tabs: the button waits while it runs, and a
// failure shows on the dialog's error line.

/**
 * Runs a button's request: the button stays disabled meanwhile; a failure shows on the dialog's
 * error line and gives the button back.
 * @param {HTMLButtonElement} button
 * @param {(message: string) => void} showError
 * @param {() => Promise<void>} work
 */
export async function press(button, showError, work) {
  button.disabled = true;
  showError('');
  try {
    await work();
  } catch (error) {
    showError(error instanceof Error ? error.message : String(error));
    button.disabled = false;
  }
}
