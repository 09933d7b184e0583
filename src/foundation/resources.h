// Ids of quilmar's own resources.
#pragma once

// The hyperlink control's pointing-hand cursor (a cursor group).
constexpr int linkCursorId = 187;
