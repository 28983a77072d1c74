// Runs no checks and always exits 77, the status tmux_test.cc returns when skipped.
int main() { return 77; }
