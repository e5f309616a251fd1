#pragma once

#include "teskar/low/low.hpp"
