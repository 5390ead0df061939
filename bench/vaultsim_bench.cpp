// Load driver for the development vault server (filled in with the benchmark).
int main() {
  return 0;
}
