// Ids of quilmar's own resources.
#pragma once

// The hyperlink control's pointing-hand cursor (a cursor group).
constexpr int linkCursorId = 187;

// The string "Parameters".
constexpr int parametersStringId = 67;
// The string "Spin", the display name of the shadow type's parameters.
constexpr int spinStringId = 1301;
// The string "notUsed".
constexpr int notUsedStringId = 73;
// The shadow type's rollout.
constexpr int shadowDialogId = 122;
