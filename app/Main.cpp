#include "app/VelqApplication.h"

START_JUCE_APPLICATION (VelqApplication)
