#pragma once
// Objects the program shows for a while and never keeps (the chunk status of a map drawn over
// it): the user-data file and the undo steps leave them out, and DeleteUnnamedObjects takes
// them. The program marks them itself; a name never does, so that every name a user gives an
// object (":x", "::", "a:b") is kept as typed.
#include "overlays/ostrel_object.h"

void MarkTransient(const COstrelObject& object);
bool IsTransient(const COstrelObject& object);
// The object goes: its mark goes with it (called by its destructor).
void ForgetTransient(const COstrelObject& object);
