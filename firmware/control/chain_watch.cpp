/*
 * Holds the flag between ADC handler and watch_chain(); starting at 1 keeps the first check from
 * tripping the stages.
 */
#include "control/chain_watch.hpp"

volatile uint8_t phase_result_seen = 1;
