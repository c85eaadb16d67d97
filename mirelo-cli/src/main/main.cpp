#include <cstdio>

#include "version.hpp"

int main() {
    std::fputs(mirelo::cli::version_line(), stdout);
    return 0;
}
