// The entry point of the layer checks: each links one layer's library whole, with only the
// layers below it, so a call from a layer into one above it is an undefined reference.
int main() {}
