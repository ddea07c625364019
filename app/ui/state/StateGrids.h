// The window's state grids, told apart by a tag: 0..2 the grids of the loops' state pages, 3 the test
// page's; their column widths; and the kind of loop each grid is captioned for.
#pragma once

#include "LoopKind.h"

inline constexpr int kStateGridCount = 4;  // sgState1..3 (tags 0..2) and sgTestingState (tag 3)
inline constexpr int kTestingGridTag = 3;  // sgTestingState: always heating captions
inline constexpr int kTestingPollLoop = 3; // the selector the test page polls with when it opens
inline constexpr int kStateCaptionWidth = 200;
inline constexpr int kStateValueWidth = 48;

// The kind the grid with this tag is captioned and decoded for when its loop is of the kind: the test
// page's grid is always heating, whatever loop its selector names.
LoopKind KindOfGrid(int gridTag, LoopKind loopKind);
