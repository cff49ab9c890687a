#include "app/app.h"

#include <cstdio>

int app_main(int, char**) {
    std::fputs("usage: brinefall\n", stderr);
    return 2;
}
