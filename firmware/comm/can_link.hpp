// CAN link to the vehicle control unit.
#pragma once

void Init_CAN();
// Transmit step of the main loop: every 50 ms the next frame of the rotation.
void CAN_vysilani();

extern "C" void USB_LP_CAN1_RX0_IRQHandler();
