#include "app/text_view.h"

TextView::TextView()
    : window_(ClientWidth, ClientHeight, clr::SkyBlue),
      linGraph_(Info(Ctl::LinGraph).Width, Info(Ctl::LinGraph).Height, clr::LinGraphBack) {
    for (const ControlInfo& c : Controls()) {
        const size_t i = Index(c.Id);
        texts_[i] = std::string(c.Design);
        checks_[i] = c.Checked;
        colors_[i] = c.Kind == ControlKind::Lamp ? c.Color : clr::Lime;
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
