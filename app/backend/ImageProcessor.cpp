#include "backend/ImageProcessor.h"

#include "backend/XJVContainer.h"

// The loader's queue of container steps.
template class ImageProcessor<XJVContainer>;
