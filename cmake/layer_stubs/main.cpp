// The link check's program: it only has to link. Never run.

int main() {
    return 0;
}
