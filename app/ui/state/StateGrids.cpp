/*
 * Picks the loop kind for a grid, with heating where LoopKindAt gives none.
 */
#include "state/StateGrids.h"

LoopKind KindOfGrid(int gridTag, LoopKind loopKind)
{
    if (gridTag == kTestingGridTag)
        return kHeating;
    return LoopKindAt(loopKind).value_or(kHeating);
}
