/*
 * Prints the library's version, including only its public bindcheck.h besides <cstdio>.
 */
#include <bindcheck/bindcheck.h>

#include <cstdio>

int main()
{
    std::puts(bindcheck::Version());
}
