/*
 * Applies a click on an object-image row. It toggles the selection and rebuilds the output filter,
 * which is restricted to the clicked object's keys for a new selection and left unrestricted when
 * the selection is lifted.
 */
#include "log/objselect.h"

#include "log/filter.h"

namespace mv {

int ClickObject(AppState& st, const ObjImage& oi, ObjSelection& sel, uint32_t cax, uint32_t oax) {
    const int i = oi.Find(cax, oax);
    if (i < 0) return -1;
    const T_Obj& o = oi.sv.ot[size_t(i)];
    T_Filter& f = st.ap.ofil;
    f = T_Filter{};
    f.namedIndex = 255;
    int view = 0;
    if (sel.Is(o)) {
        sel = ObjSelection{};
    } else {
        sel = ObjSelection{true, o.cax, o.oax};
        // Each entry sets one filter row to mode 1 with the object's value. Filter rows are
        // indexed from fk::kRelNr, so the kind must not lie below it.
        const struct { int kind; int32_t value; } rows[] = {
            {fk::kType, o.typ}, {fk::kCommonAddr, int32_t(o.cax)}, {fk::kFunType, o.fkt}, {fk::kInfoNr, o.inr}};
        for (const auto& row : rows) {
            T_FilterRow& fr = f.rows[row.kind - fk::kRelNr];
            fr.mode = 1;
            fr.value1 = row.value;
        }
        view = 36;
    }
    Normalise(f);
    f.active = f.restricts ? 1 : 0;
    st.set.link = 0;
    return view;
}

}  // namespace mv
