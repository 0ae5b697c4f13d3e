// The widget-free view: the controls' texts, ticks and lamp colours as plain values, starting from the
// catalogue's design look.
#include "app/text_view.h"

TextView::TextView()
    : window_(ClientWidth, ClientHeight, clr::SkyBlue),
      linGraph_(Look(Ctl::LinGraph).Box.Width, Look(Ctl::LinGraph).Box.Height, clr::LinGraphBack) {
    for (const ControlInfo& c : Controls()) {
        const size_t i = Index(c.Id);
        const ControlLook& look = Look(c.Id);
        texts_[i] = std::string(look.Design);
        checks_[i] = look.Checked;
        colors_[i] = c.Kind == ControlKind::Lamp ? look.Color : clr::Lime;
    }
}

void TextView::SetChecked(Ctl control, bool checked) {
    if (Checked(control) == checked)
        return;
    checks_[Index(control)] = checked;
    if (OnCheckChanged)
        OnCheckChanged(control);
}

void TextView::SetLinGraphSize(int width, int height) {
    linGraph_.SetSize(width, height, clr::LinGraphBack);
}
