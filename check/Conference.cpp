#include "Conference.h"

// Placeholder: the period loader and the parallel document check come here.
