// A click on a row of the object image narrows the displays to that one object
// through the output filter; a click on the same object again lifts it.
#pragma once

#include <cstdint>

#include "foundation/state.h"
#include "objects/objimage.h"

namespace mv {

// The object whose row was clicked last, by its key, so that the mark stays on
// that object when others are inserted above it.
struct ObjSelection {
    bool any = false;
    uint32_t cax = 0, oax = 0;
    bool Is(const T_Obj& o) const { return any && o.cax == cax && o.oax == oax; }
};

// The row of object (cax, oax) was clicked: the output filter is rebuilt from
// scratch, restricted to the object's type, common address, function type and
// information number unless that object was the selected one (then the
// selection is forgotten and nothing is restricted); the link-layer column is
// switched off. The object goes by its key, not its row, because the grid shows
// the rows of its last redraw while new objects may have been sorted in since.
// Returns the view command for the displays: 36 (from the start of the log) for
// a new selection, 0 when it was lifted, -1 when the table has no such object.
int ClickObject(AppState& st, const ObjImage& oi, ObjSelection& sel, uint32_t cax, uint32_t oax);

}  // namespace mv
