#pragma once
// The settings of a receiver on the USB link, shared by its fuzz target and the program that
// records its seeds, so that the seeds are the conversation the target holds.
#include "gps/gps_params.h"

namespace vd::fuzz {

inline GPSParams UsbReceiverParams() {
  GPSParams params;
  params.type = GPSParams::kGarmin;
  params.port_kind = GPSParams::kUsb;
  params.name_length = 10;
  return params;
}

}  // namespace vd::fuzz
