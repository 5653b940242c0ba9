#include <cstdio>

// The main window is not built yet: the toolkit and its tests are.
int main()
{
    std::puts("Halvern: the toolkit is built; the application window is not there yet.");
    return 0;
}
