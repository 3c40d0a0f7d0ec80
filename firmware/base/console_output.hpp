// Console output path: every text goes through printf into fputc, which hands
// each character to USART1 and waits for the transmitter. No buffer, no interrupt.
#pragma once

#include <cstdio>

void Init_USART1();

extern "C" int fputc(int ch, FILE* f);
extern "C" int printf(const char* format, ...);

#ifdef KELVARA_HOST
// On the host the firmware's sink and formatter carry a prefix (see cmake/host.cmake).
extern "C" int kelvara_fputc(int ch, FILE* f);
extern "C" int kelvara_printf(const char* format, ...);
#endif
