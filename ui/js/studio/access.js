// The administrators' part of "Studio status": team access (roles and who is active), access and
// invitations (a new code shown once, links, revoking) and the one-time administrator setup,
// whose client secret is only ever sent, never shown.

import { el } from '../core/dom.js';
import { ROLES } from '../core/roles.js';
import {
  INVITATION_ONCE_TEXT, INVITATION_ROLES, NO_REDIRECT_TEXT, downloadsPage, invitationState, splitList, wholeProblem,
} from './studio_rules.js';

/** @typedef {import('../vault/vault_admin.js').Setup} Setup */

/** What a new invitation says instead of a link while the studio has no public address. */
export const NO_PUBLIC_ADDRESS_TEXT = 'No invitation link yet: set the studio HTTPS address in the administrator setup '
  + 'below. Until then, give the guest the code and the studio’s address.';

/**
 * @param {Document} doc
 * @param {object} deps
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {import('../core/dialogs.js').DialogShell} deps.shell
 * @param {() => string} deps.origin
 * @param {(text: string) => Promise<void>} deps.copy
 * @param {boolean} deps.studioUser whether team sign-in runs (team access is for a signed-in studio)
 */
export function accessSections(doc, { vault, toast, shell, origin, copy, studioUser }) {
  const section = (/** @type {string} */ title, /** @type {string} */ id) => {
    const body = el(doc, 'div', { className: 'studio-admin-body' });
    const node = el(doc, 'section', { className: 'studio-section studio-admin', attrs: { 'aria-labelledby': id } },
      el(doc, 'h3', { className: 'curation-heading', attrs: { id }, text: title }), body);
    return { node, body };
  };
  /**
   * An error line placed beside the controls whose errors it shows: in a long dialog the line at
   * its top may be out of sight. Showing a message brings the line into view.
   */
  const errorLine = () => {
    const line = el(doc, 'p', { className: 'dialog-error studio-error', hidden: true, attrs: { role: 'alert' } });
    return {
      line,
      show(/** @type {string} */ message) {
        line.textContent = message;
        line.hidden = !message;
        if (message) line.scrollIntoView?.({ block: 'nearest' });
      },
    };
  };
  /**
   * Runs a request for a pressed button; its error goes to the line beside the button and gives
   * the button back.
   * @param {HTMLButtonElement} button
   * @param {() => Promise<void>} run
   * @param {ReturnType<typeof errorLine>} errors
   */
  const pressed = async (button, run, errors) => {
    button.disabled = true;
    shell.showError('');
    errors.show('');
    try {
      await run();
    } catch (err) {
      errors.show(/** @type {Error} */ (err).message);
    } finally {
      button.disabled = false;
    }
  };
  const field = (/** @type {string} */ label, /** @type {HTMLElement} */ control) => el(doc, 'label', { className: 'field' },
    el(doc, 'span', { text: label }), control);
  /** @param {Record<string, string>} attrs */
  const input = (attrs) => el(doc, 'input', { className: 'input', attrs });

  // --- Team access --------------------------------------------------------------------------
  const team = section('Team access', 'studio-team-title');
  const teamErrors = errorLine();
  async function loadTeam() {
    const members = await vault.members();
    team.body.replaceChildren(el(doc, 'ul', { className: 'curation-list' }, ...members.map((member) => {
      const role = el(doc, 'select', { className: 'input', attrs: { 'aria-label': `Role of ${member.name}` } },
        ...ROLES.map((r) => el(doc, 'option', { attrs: { value: r }, text: r })));
      role.value = member.role;
      const active = el(doc, 'input', { type: 'checkbox' });
      active.checked = member.active;
      const save = el(doc, 'button', { type: 'button', className: 'button', text: 'Save access' });
      save.addEventListener('click', () => pressed(save, async () => {
        await vault.saveMember({ id: member.id, role: role.value, active: active.checked });
        toast('Team access updated.');
      }, teamErrors));
      return el(doc, 'li', { className: 'curation-row', data: { member: member.id } },
        el(doc, 'span', { className: 'curation-what', text: `${member.name} · ${member.email}` }), role,
        el(doc, 'label', { className: 'check' }, active, 'Active'), save);
    })), teamErrors.line);
  }

  // --- Access and invitations ---------------------------------------------------------------
  const invites = section('Access & invitations', 'studio-access-title');
  const teamLink = el(doc, 'p', { className: 'studio-line', hidden: true });
  // Without a public address the team download page is not offered.
  const downloadsLink = el(doc, 'a', { attrs: { target: '_blank', rel: 'noopener' }, text: 'Team download page', hidden: true });
  const email = input({ type: 'email', required: '', maxlength: '254', autocomplete: 'off' });
  const role = el(doc, 'select', { className: 'input' },
    ...INVITATION_ROLES.map(([value, text]) => el(doc, 'option', { attrs: { value }, text })));
  const days = input({ type: 'number', min: '1', max: '180', step: '1', value: '30' });
  const hours = input({ type: 'number', min: '1', max: '168', step: '1', value: '72' });
  const create = el(doc, 'button', { type: 'submit', className: 'button primary', text: 'Create invitation code' });
  create.disabled = true;
  const created = el(doc, 'div', { className: 'invitation-created', hidden: true });
  const inviteList = el(doc, 'ul', { className: 'curation-list invitation-list' });
  const inviteErrors = errorLine();
  const inviteForm = el(doc, 'form', { className: 'studio-form', attrs: { novalidate: '' } },
    field('Guest email', email), field('Role', role), field('Access days', days), field('Code valid for hours', hours),
    el(doc, 'div', { className: 'row' }, create), inviteErrors.line);
  invites.body.append(
    el(doc, 'p', { className: 'hint', text: 'Studio members sign in with their Google Workspace account. '
      + 'Guests outside the studio domain get an invitation code with limited, expiring access.' }),
    el(doc, 'p', {}, downloadsLink),
    teamLink, inviteForm, created, inviteList);
  let invitationsEnabled = false;

  async function loadInvitations() {
    const [{ enabled, invitations }, downloads, { publicURL }] =
      await Promise.all([vault.invitations(), vault.downloadsStatus(), vault.setup()]);
    invitationsEnabled = enabled;
    create.disabled = !enabled;
    const page = downloadsPage(publicURL);
    downloadsLink.hidden = !page;
    if (page) downloadsLink.setAttribute('href', page);
    teamLink.hidden = !downloads.configured || !page;
    teamLink.textContent = `Team link: ${page}`;
    inviteList.replaceChildren(...invitations.map((invitation) => {
      const revoke = el(doc, 'button', { type: 'button', className: 'button', text: 'Revoke' });
      revoke.hidden = !!invitation.revokedAt;
      revoke.addEventListener('click', () => pressed(revoke, async () => {
        await vault.revokeInvitation(invitation.id);
        toast('Invitation and its active guest access revoked.');
        await loadInvitations();
      }, inviteErrors));
      return el(doc, 'li', { className: 'curation-row', data: { invitation: invitation.id } },
        el(doc, 'span', { className: 'curation-what', text: `${invitation.email} · ${invitation.role}` }),
        el(doc, 'span', { className: 'muted', text: invitationState(invitation) }), revoke);
    }));
  }

  inviteForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const problem = !email.value.trim() || !email.checkValidity() ? 'Enter the guest’s email address.'
      : wholeProblem('Access days', days.value, 1, 180) || wholeProblem('Code validity', hours.value, 1, 168);
    inviteErrors.show(problem);
    if (problem || !invitationsEnabled) return;
    pressed(create, async () => {
      const answer = await vault.createInvitation({
        email: email.value.trim(), role: role.value, accessDays: Number(days.value), codeHours: Number(hours.value),
      });
      // The server gives a path while the studio has no public address: a link on this page's
      // own loopback origin would point at this machine, which a guest cannot reach.
      const link = answer.link.startsWith('/') ? '' : answer.link;
      const box = el(doc, 'textarea', { className: 'input invitation-code', attrs: { readonly: '', rows: '3', 'aria-label': 'New invitation' } });
      box.value = `${answer.email}\nCode: ${answer.code}${link ? `\n${link}` : ''}`;
      // Without a link the guest needs the code itself, so that is what the button copies.
      const copyButton = el(doc, 'button', { type: 'button', className: 'button', text: link ? 'Copy invitation link' : 'Copy invitation code' });
      copyButton.addEventListener('click', () => pressed(copyButton, async () => {
        await copy(link || box.value);
        toast(link ? 'Invitation link copied.' : 'Invitation code copied.');
      }, inviteErrors));
      created.replaceChildren(box, el(doc, 'p', { className: 'hint', text: INVITATION_ONCE_TEXT }),
        link ? null : el(doc, 'p', { className: 'hint', text: NO_PUBLIC_ADDRESS_TEXT }), el(doc, 'div', { className: 'row' }, copyButton));
      created.hidden = false;
      email.value = '';
      await loadInvitations();
    }, inviteErrors);
  });

  // --- Administrator setup ------------------------------------------------------------------
  const setup = section('Administrator setup · Google Workspace and source folders', 'studio-setup-title');
  const f = {
    publicURL: input({ type: 'url', placeholder: 'https://studio.example', autocomplete: 'off' }),
    domain: input({ type: 'text', autocomplete: 'off' }),
    sessionIdleDays: input({ type: 'number', min: '1', max: '365', step: '1' }),
    sessionMaxDays: input({ type: 'number', min: '1', max: '365', step: '1' }),
    admins: input({ type: 'text', autocomplete: 'off' }),
    clientId: input({ type: 'text', autocomplete: 'off' }),
    clientSecret: input({ type: 'password', autocomplete: 'new-password' }),
    sourceRoots: el(doc, 'textarea', { className: 'input', attrs: { rows: '3' } }),
    backupRoot: input({ type: 'text', autocomplete: 'off' }),
    archiveLimitMB: input({ type: 'number', min: '0', max: '65536', step: '1' }),
    archiveBudgetGB: input({ type: 'number', min: '0', step: 'any' }),
    studioEnabled: el(doc, 'input', { type: 'checkbox' }),
  };
  const redirect = el(doc, 'p', { className: 'studio-line' });
  const saveSetup = el(doc, 'button', { type: 'submit', className: 'button primary', text: 'Save setup' });
  const setupErrors = errorLine();
  const setupForm = el(doc, 'form', { className: 'studio-form', attrs: { novalidate: '' } },
    field('Studio HTTPS address', f.publicURL), field('Workspace domain', f.domain),
    field('Sign out after inactive days', f.sessionIdleDays), field('Require fresh sign-in after days', f.sessionMaxDays),
    field('Administrator emails (comma-separated)', f.admins), field('Google OAuth client ID', f.clientId),
    field('Client secret', f.clientSecret), field('Source folders (one per line)', f.sourceRoots),
    field('Independent backup folder', f.backupRoot), field('Maximum protected copy size (MiB)', f.archiveLimitMB),
    field('Total original-copy budget (GiB)', f.archiveBudgetGB),
    el(doc, 'label', { className: 'check' }, f.studioEnabled, 'Enable team sign-in after HTTPS and Google redirect are configured'),
    redirect, el(doc, 'div', { className: 'row' }, saveSetup), setupErrors.line);
  setup.body.append(el(doc, 'p', { className: 'hint',
    text: 'An administrator of the studio completes this setup once; the service restarts with it.' }), setupForm);

  /** @param {Setup} values */
  function fillSetup(values) {
    f.publicURL.value = values.publicURL;
    f.domain.value = values.domain;
    f.sessionIdleDays.value = String(values.sessionIdleDays);
    f.sessionMaxDays.value = String(values.sessionMaxDays);
    f.admins.value = values.admins.join(', ');
    f.clientId.value = values.clientId;
    f.clientSecret.value = '';
    f.clientSecret.placeholder = values.googleSecretConfigured ? 'Configured · leave blank to retain' : 'Enter privately here';
    f.sourceRoots.value = values.sourceRoots.join('\n');
    f.backupRoot.value = values.backupRoot;
    f.archiveLimitMB.value = String(values.archiveLimitMB);
    f.archiveBudgetGB.value = String(values.archiveBudgetGB);
    f.studioEnabled.checked = values.studioEnabled;
    redirect.textContent = values.redirectURI ? `Redirect URI: ${values.redirectURI}` : NO_REDIRECT_TEXT;
  }

  setupForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const budget = Number(f.archiveBudgetGB.value);
    const problem = wholeProblem('Sign out after inactive days', f.sessionIdleDays.value, 1, 365)
      || wholeProblem('Require fresh sign-in after days', f.sessionMaxDays.value, 1, 365)
      || wholeProblem('Maximum protected copy size', f.archiveLimitMB.value, 0, 65536)
      || (f.archiveBudgetGB.value.trim() === '' || !(budget >= 0) ? 'Total original-copy budget must be a number of at least 0.' : '');
    setupErrors.show(problem);
    if (problem) return;
    pressed(saveSetup, async () => {
      /** @type {Record<string, unknown>} */
      const values = {
        publicURL: f.publicURL.value.trim(), domain: f.domain.value.trim(),
        sessionIdleDays: Number(f.sessionIdleDays.value), sessionMaxDays: Number(f.sessionMaxDays.value),
        admins: splitList(f.admins.value, ','), clientId: f.clientId.value.trim(),
        sourceRoots: splitList(f.sourceRoots.value, /\r?\n/), backupRoot: f.backupRoot.value.trim(),
        archiveLimitMB: Number(f.archiveLimitMB.value), archiveBudgetGB: budget, studioEnabled: f.studioEnabled.checked,
      };
      // A blank secret field keeps the stored secret: only a typed one is sent.
      if (f.clientSecret.value) values.clientSecret = f.clientSecret.value;
      try {
        await vault.saveSetup(values);
      } finally {
        f.clientSecret.value = '';
      }
      toast('Administrator setup saved. The service will restart.');
      fillSetup(await vault.setup());
    }, setupErrors);
  });

  return {
    nodes: [...(studioUser ? [team.node] : []), invites.node, setup.node],
    /** Fills the sections; a failure shows on the dialog's line. */
    async load() {
      try {
        await Promise.all([studioUser ? loadTeam() : null, loadInvitations(), vault.setup().then(fillSetup)]);
      } catch (err) {
        shell.showError(/** @type {Error} */ (err).message);
      }
    },
    scrollToAccess() {
      invites.node.scrollIntoView({ block: 'start' });
    },
  };
}
