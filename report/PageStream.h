#pragma once

#include "PageModel.h"

#include <functional>

namespace ReportModel {

// Hands the document's pages to `use`, in order. Pages that a source lays
// out are made on a thread of their own a few pages ahead, so that laying
// out one page and writing the one before it overlap. A failure of either
// ends the walk and passes through to the caller.
void forEachPage(const Document &doc, const std::function<void(int index, const Page &page)> &use);

} // namespace ReportModel
