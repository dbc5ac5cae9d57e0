/* bench-nothing: the process that does nothing, the floor under every start-up. */
int main(void) {
    return 0;
}
