/*
 * Defines the receive interrupt's decoded values; a stamp of 0 counts as a frame received at tick
 * 0.
 */
#include "comm/can_link_rx.hpp"

volatile int32_t CAN_rx_ref_kotva = 0;
volatile int8_t CAN_rx_paka = 0;
volatile uint32_t CAN_rx_ref_tick = 0;
volatile uint32_t CAN_rx_paka_tick = 0;
