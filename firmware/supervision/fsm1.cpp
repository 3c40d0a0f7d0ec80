#include "supervision/state_machines.hpp"

void FSM1() {}
