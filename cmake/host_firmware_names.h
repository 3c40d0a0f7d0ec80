// Forced into every firmware source of the host tree: the firmware's main, printf
// and fputc get a prefix so the test program keeps its own main and C library.
// The C library header comes first, so it declares the real functions and later
// inclusions cannot undo the renaming.
#pragma once
#include <cstdio>
#define main kelvara_main
#define printf kelvara_printf
#define fputc kelvara_fputc
