#pragma once
#include "capture/display_point.h"

// The display draws the capture's points.
using DisplayPoint = vq::capture::DisplayPoint;
