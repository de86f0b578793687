#pragma once

// What page content names other stored things by.

#include <string>

#include "onestore/revisions/exguid.hpp"

namespace onestore::op::content {

// The file-data reference text of the payload stored under `guid`: "<ifndf>{GUID}", upper-case.
std::string payload_reference(const revisions::Guid& guid);

}  // namespace onestore::op::content
