// The console messages of the events that the interrupt handlers note.
#pragma once

// Prints the message of each event noted since the last call, once per event.
// A main-loop duty: it is the only context that prints them.
void report_noted_events();
