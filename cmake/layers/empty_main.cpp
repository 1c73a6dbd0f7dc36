// SPDX-License-Identifier: MIT
// The program of a layer check: the check is that everything the layer holds links.
int main() { return 0; }
