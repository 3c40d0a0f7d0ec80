// Step-response recorders started from the console (commands 11, 12, 13). Each
// records 1000 samples of a current, then prints them as a two-column table; the
// main loop is blocked meanwhile.
#pragma once

#include <cstdint>

// One polled conversion of ADC1 on Channel with SamplingTime (library codes);
// returns the right-aligned result.
uint16_t ADC_Measure(uint8_t Channel, uint8_t SamplingTime);

// Field current response to an open-loop field duty step of zaznam_strida.
void Zaznam_buzeni();
// Armature current response to an open-loop chopper duty step of zaznam_strida,
// field off, sampled on a sped-up tick of about 1 us.
void Zaznam_kotvy();
// Armature current response to raising the field minimum by zaznam_strida percent
// while both regulators keep running.
void Zaznam_odbuzovani();
