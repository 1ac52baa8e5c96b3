// Program entry. The script host replaces this placeholder.
int main() { return 0; }
