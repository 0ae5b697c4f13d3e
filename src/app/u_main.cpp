#include "app/u_main.h"

#include "app/console.h"
#include "app/parameters.h"
#include "util/errors.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegion>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <utility>

TFrmMain* FrmMain = nullptr;

namespace {

constexpr int kClientWidth = 1058;
constexpr int kClientHeight = 638;
constexpr int kEditHeight = 20;
constexpr int kRowPitch = 24;

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kAqua(0, 255, 255);
const QColor kFuchsia(255, 0, 255);
const QColor kDarkGreen(0, 64, 0);
const QColor kBrown(128, 64, 0);

using Registry = QHash<QString, QWidget*>;

// Group boxes get a plain line frame under their caption: the default frame is a translucent shade
// that would tint the group's background away from its colour.
class GroupBoxStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_FrameGroupBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const int top = option->fontMetrics.height() + 1;
        painter->save();
        // Controls that stand on the caption line leave a gap in the frame.
        if (widget) {
            QRegion clip(option->rect);
            for (const QWidget* w : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (w->geometry().top() <= top)
                    clip -= w->geometry().adjusted(-2, 0, 2, 0);
            painter->setClipRegion(clip);
        }
        painter->setPen(QColor(128, 128, 128));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, top, -1, -1));
        painter->restore();
    }
};

QFont MakeFont(const QString& family, int pixels, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont Arial(int pixels, bool bold = false) {
    return MakeFont(QStringLiteral("Arial"), pixels, bold);
}
QFont Sans(int pixels) {
    return MakeFont(QStringLiteral("Sans"), pixels);
}

void SetColors(QWidget* w, const QColor& back, const QColor& text) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, text);
    w->setPalette(pal);
}

void SetTextColor(QWidget* w, const QColor& text) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, text);
    w->setPalette(pal);
}

template <class W> W* Named(Registry& reg, W* w, const char* name, const QString& hint) {
    w->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        w->setToolTip(hint);
    reg.insert(w->objectName(), w);
    return w;
}

QGroupBox* Group(Registry& reg, QWidget* parent, const char* name, const QString& title, const QRect& rect,
                 const QColor& back) {
    auto* g = Named(reg, new QGroupBox(title, parent), name, {});
    g->setFont(Arial(16, true));
    SetColors(g, back, kWhite);
    g->setAutoFillBackground(true);
    g->setGeometry(rect);
    return g;
}

// A static caption, sized to its text.
QLabel* Caption(QWidget* parent, const QString& text, int x, int y, const QColor& color = kWhite) {
    auto* l = new QLabel(text, parent);
    l->setFont(Arial(11));
    SetTextColor(l, color);
    l->adjustSize();
    l->move(x, y);
    return l;
}

enum class Access { ReadOnly, Editable, EditableNoTab };

QLineEdit* Edit(Registry& reg, QWidget* parent, const char* name, const QString& text, const QString& hint,
                Access access, int x, int y, int width, int height = kEditHeight) {
    auto* e = Named(reg, new QLineEdit(parent), name, hint);
    e->setFont(Sans(11));
    QPalette pal = e->palette();
    pal.setColor(QPalette::Text, kBlack);
    e->setPalette(pal);
    e->setText(text);
    e->setCursorPosition(0);
    switch (access) {
    case Access::ReadOnly:
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        break;
    case Access::EditableNoTab:
        e->setFocusPolicy(Qt::ClickFocus);
        break;
    case Access::Editable:
        break;
    }
    e->setGeometry(x, y, width, height);
    return e;
}

QCheckBox* Check(Registry& reg, QWidget* parent, const char* name, const QString& caption,
                 const QString& hint, bool checked, int x, int y, const QColor& color = kWhite,
                 const QFont& font = Arial(11)) {
    auto* c = Named(reg, new QCheckBox(caption, parent), name, hint);
    c->setFont(font);
    SetTextColor(c, color);
    c->setChecked(checked);
    c->adjustSize();
    c->move(x, y);
    return c;
}

QPushButton* Button(Registry& reg, QWidget* parent, const char* name, const QString& caption,
                    const QString& hint, int x, int y, int width, int height = kEditHeight + 1,
                    const QFont& font = Sans(11)) {
    auto* b = Named(reg, new QPushButton(caption, parent), name, hint);
    b->setFont(font);
    b->setGeometry(x, y, width, height);
    return b;
}

QLabel* Lamp(Registry& reg, QWidget* parent, const char* name, const QString& hint, int x, int y) {
    auto* l = Named(reg, new QLabel(QStringLiteral("     "), parent), name, hint);
    l->setFont(Arial(11));
    l->setAutoFillBackground(true);
    SetColors(l, QColor::fromRgb(ToRgb(clr::Lime)), kWhite);
    l->setGeometry(x, y, 10, 10);
    return l;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

TPaintBox::TPaintBox(QWidget* parent, int width, int height, TColor background)
    : QWidget(parent), canvas_(width, height, background), background_(background) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(width, height);
    canvas_.OnChange = [this](const QRect& r) { update(r); };
}

void TPaintBox::SetSize(int width, int height) {
    canvas_.SetSize(width, height, background_);
    resize(width, height);
    update();
}

void TPaintBox::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect(), canvas_.Image(), event->rect());
}

// ---------------------------------------------------------------------------------------------------------

TFrmMain::TFrmMain(const std::string& exeDir, bool startTimers)
    : QWidget(nullptr), canvas_(kClientWidth, kClientHeight, clr::SkyBlue), exeDir_(exeDir) {
    if (exeDir_.empty())
        exeDir_ = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    if (exeDir_.empty() || exeDir_.back() != '/')
        exeDir_ += '/';

    setObjectName(QStringLiteral("FrmMain"));
    setGeometry(840, 16, kClientWidth, kClientHeight);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(Arial(13));
    SetColors(this, QColor::fromRgb(ToRgb(clr::SkyBlue)), kBlack);
    // The canvas covers the whole client area; what is drawn there is repainted from it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    canvas_.OnChange = [this](const QRect& r) { update(r); };

    BuildTopLevel();
    BuildCommunication();
    BuildParameters();
    BuildStatus();
    BuildHallSensors();
    BuildGeneral();
    BuildTimeDisplay();
    BuildCompass();
    CreateTimers();
    auto* groupStyle = new GroupBoxStyle;
    for (QGroupBox* g :
         {GbxCommunication, GbxParameters, GbxStatus, GbxHallSensors, GbxGeneral, GbxTimeDisplay, GbxCompass})
        g->setStyle(groupStyle);
    // Parented last, so that it outlives the groups that use it.
    groupStyle->setParent(this);
    // Design values are in place; from here on a change of a tick runs its handler.
    ConnectEvents();
    Memo->setFocus();

    FrmMain = this;
    SetView(this);
    FormCreate();
    if (startTimers) {
        for (QTimer* t :
             {TimerSend, TimerBlink, TimerCheckHeap, TimerScreenShot, TimerSixMinutes, TimerTenDays})
            t->start();
    }
}

TFrmMain::~TFrmMain() {
    SetView(nullptr);
    if (FrmMain == this)
        FrmMain = nullptr;
}

void TFrmMain::SaveWindowPicture(const QString& file) {
    if (!FrmMain)
        throw ConsoleError("No main window to save as " + file.toStdString());
    if (!FrmMain->grab().save(file, "PNG"))
        throw ConsoleError("Cannot save the window picture " + file.toStdString());
}

void TFrmMain::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect(), canvas_.Image(), event->rect());
}

// --- layout ----------------------------------------------------------------------------------------------

void TFrmMain::BuildTopLevel() {
    LinGraph = Named(controls_, new TPaintBox(this, 143, 330, clr::LinGraphBack), "LinGraph", {});
    LinGraph->move(2, 3);
    LinGraph->setFont(Sans(8));
    // Kept with the box but never shown: the time display must not be covered by a tooltip.
    LinGraph->setProperty("hint", QStringLiteral("Time display of several signals. Time axis = 1 pixel per "
                                                 "Half-period"));

    Memo = Named(controls_, new QPlainTextEdit(this), "Memo", QStringLiteral("CPass CDiff  CApl  TRim_1"));
    QFont memoFont = Sans(13);
    memoFont.setFixedPitch(true);
    Memo->setFont(memoFont);
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setTabChangesFocus(true);
    Memo->setGeometry(844, 3, 209, 341);

    ButtClearMemo = Button(controls_, this, "ButtClearMemo", QStringLiteral("Clear"),
                           QStringLiteral("Clear Memo"), 856, 352, 51, 23, Arial(13));
    CbxMemo = Check(controls_, this, "CbxMemo", QStringLiteral("Memo"),
                    QStringLiteral("List Center Passes on Memo"), false, 968, 352, kBlack, Arial(16, true));
    CbxMemo->resize(72, 23);
}

void TFrmMain::BuildCommunication() {
    auto* g = GbxCommunication = Group(controls_, this, "GbxCommunication", QStringLiteral("Communication"),
                                       QRect(811, 511, 242, 122), kBrown);
    CbxTalk = Check(controls_, g, "CbxTalk", QStringLiteral("Talk"),
                    QStringLiteral("Enable Communication with Bob Control Electronics"), false, 130, 0,
                    kWhite, Arial(16, true));
    LblTenDaysAlert = Lamp(controls_, g, "LblTenDaysAlert",
                           QStringLiteral("Red when the maximum Drive pulse width is used"), 192, 7);
    Caption(g, QStringLiteral("10 "), 206, 5);

    const int row1 = 25, row2 = 48, row3 = 71, row4 = 94;
    const auto ro = Access::ReadOnly;
    TbxOutMessageCount = Edit(controls_, g, "TbxOutMessageCount", QStringLiteral("OutCnt"),
                              QStringLiteral("Count of outgoing Messages"), ro, 4, row1, 35);
    TbxOutMessageLength = Edit(controls_, g, "TbxOutMessageLength", QStringLiteral(" Len"),
                               QStringLiteral("Length of outgoing Message"), ro, 42, row1, 35);
    TbxArduinoIP = Edit(controls_, g, "TbxArduinoIP", QStringLiteral("ArduinoIP"),
                        QStringLiteral("IPv4 Address of Arduino"), ro, 80, row1, 84);
    ButtResetArduino = Button(controls_, g, "ButtResetArduino", QStringLiteral("Reset FW"),
                              QStringLiteral("Reset Arduino + hardware"), 168, row1 - 1, 68, 22, Arial(13));
    TbxOutMessage = Edit(controls_, g, "TbxOutMessage", QStringLiteral("OutMessage"),
                         QStringLiteral("Outgoing message as byte values"), ro, 4, row2, 233);
    TbxInMessageCount = Edit(controls_, g, "TbxInMessageCount", QStringLiteral("InCnt"),
                             QStringLiteral("Count of incoming Messages"), ro, 4, row3, 35);
    TbxInMessageLength = Edit(controls_, g, "TbxInMessageLength", QStringLiteral("Len"),
                              QStringLiteral("Length of incoming Message"), ro, 42, row3, 35);
    Caption(g, QStringLiteral("FW Version"), 84, row3 + 4);
    TbxFirmwareVersion = Edit(controls_, g, "TbxFirmwareVersion", QStringLiteral("FW Version"),
                              QStringLiteral("Firmware version number"), ro, 148, row3, 72);
    TbxInMessage = Edit(controls_, g, "TbxInMessage", QStringLiteral("InMessage"),
                        QStringLiteral("Incoming Message as byte values"), ro, 4, row4, 235);
}

void TFrmMain::BuildParameters() {
    auto* g = GbxParameters = Group(controls_, this, "GbxParameters", QStringLiteral("Parameters"),
                                    QRect(2, 387, 335, 247), kDarkGreen);
    const auto ed = Access::Editable;
    const auto ro = Access::ReadOnly;
    // Rows shared by the left column and the grid; the grid's column heads stand above the first.
    auto row = [](int i) { return 36 + i * kRowPitch; };
    const int label = 3; // captions sit a little lower than the boxes they name

    // Left column.
    Caption(g, QStringLiteral("Max "), 4, row(0) + label);
    TbxMaxDriveWidth =
        Edit(controls_, g, "TbxMaxDriveWidth", QStringLiteral("50"),
             QStringLiteral("Maximum Drive Pulse Width for automatic Amplitude control"), ed, 30, row(0), 40);
    CbxForceMaximumDriveWidth = Check(controls_, g, "CbxForceMaximumDriveWidth", QStringLiteral("Force"),
                                      QStringLiteral("Force Maximum Drive Pulsewidth"), false, 74, row(0));
    Caption(g, QStringLiteral("Pos"), 4, row(1) + label);
    TbxTDrivePosition = Edit(controls_, g, "TbxTDrivePosition", QStringLiteral("600"),
                             QStringLiteral("Timing of Center of Drive Pulse"), ed, 30, row(1), 40);
    Caption(g, QStringLiteral("Min"), 4, row(2) + label);
    TbxTMinDriveWidth =
        Edit(controls_, g, "TbxTMinDriveWidth", QStringLiteral("11"),
             QStringLiteral("Minimum Drive Pulse Width for automatic Amplitude control"), ed, 30, row(2), 40);
    CbxForceMinimumDriveWidth = Check(controls_, g, "CbxForceMinimumDriveWidth", QStringLiteral("Force"),
                                      QStringLiteral("Force Minimal Drive Pulsewidth"), false, 74, row(2));
    CbxEnableDrive = Check(controls_, g, "CbxEnableDrive", QStringLiteral("Enable Drive"),
                           QStringLiteral("Enable Drive Pulses."), true, 4, row(3));
    ButtChangeParameters = Button(controls_, g, "ButtChangeParameters", QStringLiteral("Change Parameters"),
                                  QStringLiteral("Send Changed settings to Arduino"), 4, row(4), 118);
    ButtSetDefaultParameters = Button(controls_, g, "ButtSetDefaultParameters", QStringLiteral("Defaults"),
                                      QStringLiteral("Set Default parameters"), 4, row(5), 58);
    ButtReSync = Button(controls_, g, "ButtReSync", QStringLiteral("Resync"),
                        QStringLiteral("Send ReSynchronize command "), 64, row(5), 58);
    ButtOtherHalf = Button(controls_, g, "ButtOtherHalf", QStringLiteral("Other Half"),
                           QStringLiteral("Invert Half Swing Counting"), 4, row(6), 72);

    // Grid: row captions, then the Center, Rim_1 and Rim_2 columns.
    const int rowCaption = 136;
    const int colCenter = 188, colRim1 = 236, colRim2 = 284, colWidth = 44, smallWidth = 35;
    Caption(g, QStringLiteral("Center"), colCenter, 22);
    Caption(g, QStringLiteral("Rim_1"), colRim1, 22);
    Caption(g, QStringLiteral("Rim_2"), colRim2, 22);

    Caption(g, QStringLiteral("StartLook"), rowCaption, row(0) + label);
    TbxTStartLookForCenter =
        Edit(controls_, g, "TbxTStartLookForCenter", QStringLiteral("18000"),
             QStringLiteral("Start Looking for Center Pass"), ed, colCenter, row(0), colWidth);
    TbxTStartLookForRim_1 =
        Edit(controls_, g, "TbxTStartLookForRim_1", QStringLiteral("4000"),
             QStringLiteral("Start looking for Rim_1 Pass"), ed, colRim1, row(0), colWidth);
    TbxTStartLookForRim_2 =
        Edit(controls_, g, "TbxTStartLookForRim_2", QStringLiteral("4000"),
             QStringLiteral("Start looking for Rim_2 Pass"), ed, colRim2, row(0), colWidth);

    Caption(g, QStringLiteral("Missed"), rowCaption, row(1) + label);
    TbxTMissedCenter =
        Edit(controls_, g, "TbxTMissedCenter", QStringLiteral("22000"),
             QStringLiteral("Time to decide Bob missed the Center Coil"), ed, colCenter, row(1), colWidth);
    TbxTMissedRim_1 =
        Edit(controls_, g, "TbxTMissedRim_1", QStringLiteral("5500"),
             QStringLiteral("Time to decide Bob Missed the Rimcoil"), ed, colRim1, row(1), colWidth);
    TbxTMissedRim_2 =
        Edit(controls_, g, "TbxTMissedRim_2", QStringLiteral("5500"),
             QStringLiteral("Time to decide Bob Missed the Rimcoil"), ed, colRim2, row(1), colWidth);

    // "Plot" of the Rim_1 box names both rim boxes.
    CbxPlotRim_1 =
        Check(controls_, g, "CbxPlotRim_1", QStringLiteral("Plot"),
              QStringLiteral("Plot Rim Pass Indicator in Compass Display"), false, colRim1, row(2));
    CbxPlotRim_2 =
        Check(controls_, g, "CbxPlotRim_2", QString(),
              QStringLiteral("Plot Rim Pass Indicator in Compass Display"), false, colRim2, row(2) + 2);

    Caption(g, QStringLiteral("Actual"), rowCaption, row(3) + label);
    TbxTPassCenter = Edit(controls_, g, "TbxTPassCenter", QStringLiteral("4711"),
                          QStringLiteral("Time of Last Center Pass"), ro, colCenter, row(3), colWidth);
    TbxTPassRim_1 = Edit(controls_, g, "TbxTPassRim_1", QStringLiteral("4711"),
                         QStringLiteral("Time of last Rim_1 Pass"), ro, colRim1, row(3), colWidth);
    TbxTPassRim_2 = Edit(controls_, g, "TbxTPassRim_2", QStringLiteral("12000"),
                         QStringLiteral("Time of last Rim_2 Pass"), ro, colRim2, row(3), colWidth);

    Caption(g, QStringLiteral("ADC"), rowCaption, row(4) + label);
    TbxAdcCenter =
        Edit(controls_, g, "TbxAdcCenter", QStringLiteral("----"),
             QStringLiteral("Actual ADC value from Center Coil"), ro, colCenter, row(4), smallWidth);
    // One rim coil: its box stands between the two rim columns.
    TbxAdcRim = Edit(controls_, g, "TbxAdcRim", QStringLiteral("----"),
                     QStringLiteral("Actual ADC value from Rim Coil"), ro,
                     (colRim1 + colRim2 + colWidth - smallWidth) / 2, row(4), smallWidth);

    Caption(g, QStringLiteral("Peak"), rowCaption, row(5) + label);
    TbxPeakCenter = Edit(controls_, g, "TbxPeakCenter", QStringLiteral("----"),
                         QStringLiteral("Peak signal from Center Coil"), ro, colCenter, row(5), smallWidth);
    TbxPeakRim_1 = Edit(controls_, g, "TbxPeakRim_1", QStringLiteral("----"),
                        QStringLiteral("Peak signal  from Rim_1 Pass"), ro, colRim1, row(5), smallWidth);
    TbxPeakRim_2 = Edit(controls_, g, "TbxPeakRim_2", QStringLiteral("----"),
                        QStringLiteral("Peak signal  from Rim_2 Pass"), ro, colRim2, row(5), smallWidth);

    // Bottom row: each box under its caption.
    const int bottomCaption = row(6) + 2, bottomBox = row(6) + 16;
    Caption(g, QStringLiteral("Radius"), colCenter, bottomCaption);
    TbxRimCoilRadius_mm = Edit(controls_, g, "TbxRimCoilRadius_mm", QStringLiteral("150"),
                               QStringLiteral("Radius of Rim Coil. Used for amplitude calculation"), ed,
                               colCenter, bottomBox, colWidth);
    Caption(g, QStringLiteral("Set_mm"), colRim1, bottomCaption);
    TbxSetPoint_Amplitude_mm = Edit(controls_, g, "TbxSetPoint_Amplitude_mm", QStringLiteral("230"),
                                    QStringLiteral("Target value in mm for automatic Amplitude Control"), ed,
                                    colRim1, bottomBox, colWidth);
    Caption(g, QStringLiteral(" Ampl"), colRim2, bottomCaption);
    TbxAmplitudeFromRim_mm = Edit(controls_, g, "TbxAmplitudeFromRim_mm", QStringLiteral(" "),
                                  QStringLiteral("Amplitude of last Half Swing calculated from Rim_1 Pass"),
                                  ro, colRim2, bottomBox, colWidth);
}

void TFrmMain::BuildStatus() {
    auto* g = GbxStatus =
        Group(controls_, this, "GbxStatus", QStringLiteral("Status"), QRect(337, 386, 175, 247), kBlack);
    struct LampRow {
        const char* caption;
        QLabel** lamp;
        const char* name;
        const char* hint;
    };
    const LampRow left[] = {
        {"Center", &LblStatusCenterSeen, "LblStatusCenterSeen", "Red when valid Center Pass occurs"},
        {"Missed", &LblStatusCenterMissed, "LblStatusCenterMissed", "Red when Center Pass Missed"},
        {"HalfSwing", &LblStatusHalfSwing, "LblStatusHalfSwing", "One half of the pendulum swing"},
        {"Sync", &LblStatusHaveSync, "LblStatusHaveSync", "Red when we Have Sync"},
        {"Rim_1", &LblStatusSeenRim_1, "LblStatusSeenRim_1", "Red when valid Rim_1 Pass occurs"},
        {"Missed_1", &LblStatusMissedRim_1, "LblStatusMissedRim_1", "Red when Rim_1 Pass Missed"},
        {"Rim_2", &LblStatusSeenRim_2, "LblStatusSeenRim_2", "Red when valid Rim_2 Pass occurs"},
        {"Missed_2", &LblStatusMissedRim_2, "LblStatusMissedRim_2", "Red when Rim_2 Pass Missed"},
    };
    const LampRow right[] = {
        {"Max Drv", &LblStatusMaxDriveLevel, "LblStatusMaxDriveLevel",
         "Red when the maximum Drive pulse width is used"},
        {"Min Drv", &LblStatusMinDriveLevel, "LblStatusMinDriveLevel",
         "Red when the minimum Drive pulse width is used"},
        {"-----", &LblStatusBit10, "LblStatusBit10", "Not in use"},
        {"-----", &LblStatusBit11, "LblStatusBit11", "Not in use"},
        {"Self Reset", &LblStatusDidResetMyself, "LblStatusDidResetMyself",
         "Red when Arduino did a Self-Reset"},
        {"Self Resync", &LblStatusDidReSyncMySelf, "LblStatusDidReSyncMySelf",
         "Red when a Resync after Centerpass timeout occured"},
        {"-----", &LblStatusBit14, "LblStatusBit14", "Not in use"},
        {"Error", &LblStatusGeneralError, "LblStatusGeneralError", "Red when General Error"},
    };
    const int top = 24, pitch = 16;
    for (int i = 0; i < 8; ++i) {
        const int y = top + i * pitch;
        Caption(g, QString::fromLatin1(left[i].caption), 6, y);
        *left[i].lamp = Lamp(controls_, g, left[i].name, QString::fromLatin1(left[i].hint), 62, y + 2);
        Caption(g, QString::fromLatin1(right[i].caption), 86, y);
        *right[i].lamp = Lamp(controls_, g, right[i].name, QString::fromLatin1(right[i].hint), 152, y + 2);
    }

    const auto ro = Access::ReadOnly;
    const QString supplyHint = QStringLiteral("Measure 24 Volt supply");
    TbxTemperatureTop =
        Edit(controls_, g, "TbxTemperatureTop", QStringLiteral("deg C "), supplyHint, ro, 6, 160, 52);
    ButtClearDidResetMyself =
        Button(controls_, g, "ButtClearDidResetMyself", QStringLiteral("Clr Self"),
               QStringLiteral("Clear Self induced Reset and Resync Flags"), 62, 159, 60, 22, Arial(13));
    Caption(g, QStringLiteral("Deg C"), 6, 190);
    Caption(g, QStringLiteral("% Hygro"), 62, 190);
    Caption(g, QStringLiteral("mBar"), 118, 190);
    TbxTemperatureBME =
        Edit(controls_, g, "TbxTemperatureBME", QStringLiteral("deg C "), supplyHint, ro, 6, 204, 52);
    TbxHygroBME = Edit(controls_, g, "TbxHygroBME", QStringLiteral("Hygro"), supplyHint, ro, 62, 204, 52);
    TbxBaroBME = Edit(controls_, g, "TbxBaroBME", QStringLiteral("Baro"), supplyHint, ro, 118, 204, 52);
}

void TFrmMain::BuildHallSensors() {
    auto* g = GbxHallSensors = Group(controls_, this, "GbxHallSensors", QStringLiteral("Hall Sensors"),
                                     QRect(513, 387, 296, 247), kDarkGreen);
    const auto ro = Access::ReadOnly;
    const int label = 3;

    // The sensor cross, each letter in the colour of its calibration mark on the compass.
    const int crossTop = 24, crossPitch = 22, sensorWidth = 32;
    TbxNorth = Edit(controls_, g, "TbxNorth", QStringLiteral(" "),
                    QStringLiteral("Output of Hall Sensor North"), ro, 34, crossTop, sensorWidth);
    Caption(g, QStringLiteral("N"), 70, crossTop + label, kFuchsia);
    Caption(g, QStringLiteral("W"), 4, crossTop + crossPitch + label, kRed);
    TbxWest = Edit(controls_, g, "TbxWest", QStringLiteral(" "), QStringLiteral("Output of Hall Sensor West"),
                   ro, 16, crossTop + crossPitch, sensorWidth);
    TbxEast = Edit(controls_, g, "TbxEast", QStringLiteral(" "), QStringLiteral("Output of Hall Sensor East"),
                   ro, 52, crossTop + crossPitch, sensorWidth);
    Caption(g, QStringLiteral("E"), 88, crossTop + crossPitch + label, kYellow);
    TbxSouth = Edit(controls_, g, "TbxSouth", QString(), QStringLiteral("Output of Hall Sensor South"), ro,
                    34, crossTop + 2 * crossPitch, sensorWidth);
    Caption(g, QStringLiteral("S"), 70, crossTop + 2 * crossPitch + label, kAqua);

    // Position, farthest position and zero correction, north-south above east-west.
    const int colPos = 122, colFarest = 178, colAutoZero = 234, colWidth = 54;
    const int headTop = 22, rowNS = 36, rowEW = 58;
    Caption(g, QStringLiteral("Pos"), colPos, headTop);
    Caption(g, QStringLiteral("Farest"), colFarest, headTop);
    Caption(g, QStringLiteral("AutoZero"), colAutoZero, headTop);
    Caption(g, QStringLiteral("NS"), 102, rowNS + label);
    Caption(g, QStringLiteral("EW"), 102, rowEW + label);
    TbxPosNS = Edit(controls_, g, "TbxPosNS", QStringLiteral(" "),
                    QStringLiteral("Current Position on North-South axis"), ro, colPos, rowNS, colWidth);
    TbxPosEW = Edit(controls_, g, "TbxPosEW", QStringLiteral(" "),
                    QStringLiteral("Current position on East-West axis"), ro, colPos, rowEW, colWidth);
    TbxFarestNS = Edit(controls_, g, "TbxFarestNS", QStringLiteral(" "),
                       QStringLiteral("Farest position N-S found"), ro, colFarest, rowNS, colWidth);
    TbxFarestEW = Edit(controls_, g, "TbxFarestEW", QStringLiteral(" "),
                       QStringLiteral(" Farest position E-W found"), ro, colFarest, rowEW, colWidth);
    TbxAutoZeroNS =
        Edit(controls_, g, "TbxAutoZeroNS", QStringLiteral(" "),
             QStringLiteral(" Actual AutoZero  Correction N-S"), ro, colAutoZero, rowNS, colWidth);
    TbxAutoZeroEW = Edit(controls_, g, "TbxAutoZeroEW", QStringLiteral(" "),
                         QStringLiteral("Actual AutoZero  Correction E-W"), ro, colAutoZero, rowEW, colWidth);

    const int rowAverage = 84;
    Caption(g, QStringLiteral("Average factor"), 102, rowAverage + label);
    TbxHallZeroAverageFactor =
        Edit(controls_, g, "TbxHallZeroAverageFactor", QStringLiteral("0.1"),
             QStringLiteral("<1 averaging, 1 = no averaging,"), Access::EditableNoTab, 178, rowAverage, 36);
    CbxAutoZero = Check(controls_, g, "CbxAutoZero", QStringLiteral("Auto Zero"),
                        QStringLiteral("Autmatic Zero Correction"), true, 218, rowAverage);

    // Ellipse, lower left.
    const int ellipseTop = 112, ellipseRows = 128, ellipseBox = 48, ellipseWidth = 60;
    Caption(g, QStringLiteral("Ellipse"), 4, ellipseTop);
    struct EllipseRow {
        const char* caption;
        QLineEdit** box;
        const char* name;
        const char* hint;
    };
    const EllipseRow ellipse[] = {
        {"Angle", &TbxPrecessionAngle, "TbxPrecessionAngle", "Precession Angle"},
        {"Major", &TbxEllipseLongAxis, "TbxEllipseLongAxis", "Length of Major axis of Ellipse"},
        {"Minor", &TbxEllipseShortAxis, "TbxEllipseShortAxis", "Length of Minor axis of Ellipse"},
        {"Ratio %", &TbxEllipseRatio_Percent, "TbxEllipseRatio_Percent", "Ratio Short / Long"},
    };
    for (int i = 0; i < 4; ++i) {
        const int y = ellipseRows + i * crossPitch;
        Caption(g, QString::fromLatin1(ellipse[i].caption), 4, y + label);
        *ellipse[i].box = Edit(controls_, g, ellipse[i].name, QStringLiteral(" "),
                               QString::fromLatin1(ellipse[i].hint), ro, ellipseBox, y, ellipseWidth);
    }

    // Diagnostics, lower right.
    const int diagLeft = 150;
    CbxCalibrateHallSensors = Check(controls_, g, "CbxCalibrateHallSensors", QStringLiteral("Cal Zero"),
                                    QStringLiteral("Calibration for Hall Sensors"), false, diagLeft, 118);
    CbxHallOnly = Check(controls_, g, "CbxHallOnly", QStringLiteral("Hall Only"),
                        QStringLiteral("Only process Hall Data (diagnostics)"), false, diagLeft, 140);
    CbxLogRaw = Check(controls_, g, "CbxLogRaw", QStringLiteral("Log Raw"),
                      QStringLiteral("Log Raw Hall data 1x per sec."), false, diagLeft, 162);
    Caption(g, QStringLiteral("CompassScale"), diagLeft, 194 + label);
    TbxCompassScale = Edit(controls_, g, "TbxCompassScale", QStringLiteral("250"),
                           QStringLiteral("Scaling of Comass Display"), Access::EditableNoTab, 228, 194, 40);
}

void TFrmMain::BuildGeneral() {
    auto* g = GbxGeneral = Group(controls_, this, "GbxGeneral", QStringLiteral("General"),
                                 QRect(811, 387, 242, 121), kDarkGreen);
    const auto ro = Access::ReadOnly;
    Caption(g, QStringLiteral("Current Time"), 4, 21);
    Caption(g, QStringLiteral("Last Cleared"), 122, 21);
    TbxCurrentTime = Edit(controls_, g, "TbxCurrentTime", QStringLiteral("12:23:45"),
                          QStringLiteral("System Time"), ro, 4, 34, 112, 40);
    TbxCurrentTime->setFont(Arial(24, true));
    TbxLastCleared = Edit(controls_, g, "TbxLastCleared", QString(),
                          QStringLiteral("Last Time the Compass Display was cleared"), ro, 122, 34, 112, 40);
    TbxLastCleared->setFont(Arial(24, true));

    TbxComment = Edit(controls_, g, "TbxComment", QStringLiteral("Comment"),
                      QStringLiteral("Write a comment here"), Access::Editable, 4, 76, 134);
    ButtEnterComment = Button(controls_, g, "ButtEnterComment", QStringLiteral("Enter Comment"),
                              QStringLiteral("Press to enter the comment into the Logfile"), 142, 76, 96, 20);
    TbxLogFileName = Edit(controls_, g, "TbxLogFileName", QStringLiteral("LogFileName"),
                          QStringLiteral("Name of the current LogFile"), ro, 4, 98, 134);
    ButtNewFileName = Button(controls_, g, "ButtNewFileName", QStringLiteral("New File Name"),
                             QStringLiteral("New Logfile has Date-Timestamp as filename"), 142, 98, 96, 20);
}

void TFrmMain::BuildTimeDisplay() {
    auto* g = GbxTimeDisplay = Group(controls_, this, "GbxTimeDisplay", QStringLiteral("Time Display"),
                                     QRect(2, 336, 509, 48), kBlack);
    struct Trace {
        QCheckBox** box;
        const char* name;
        const char* caption;
        QColor color;
        const char* hint;
    };
    // Each caption in the colour of its trace.
    const Trace traces[] = {
        {&CbxShowTdiff, "CbxShowTdiff", "Tdiff", kYellow, "Show Time Difference between halfswings"},
        {&CbxShowAC, "CbxShowAC", "AC", kRed, "Show Signal Amplitude of Central Pass"},
        {&CbxShowARim, "CbxShowARim", "Amplitude", kAqua,
         "Show Amplitude as calculated from the Rim Pass Time"},
        {&CbxShowWidthDrive, "CbxShowWidthDrive", "WidthDrive", kWhite, "Show long or short Drive Pulse"},
        {&CbxShowPrecessionAngle, "CbxShowPrecessionAngle", "Pr-Angle", kLime, "Show Precession Angle"},
        {&CbxShowMinorAxis, "CbxShowMinorAxis", "Minor Axis", kFuchsia, "Show Minor axis of Ellipse"},
    };
    const int y = 24;
    int x = 4;
    for (const Trace& t : traces) {
        *t.box = Check(controls_, g, t.name, QString::fromLatin1(t.caption), QString::fromLatin1(t.hint),
                       true, x, y, t.color);
        x += (*t.box)->width() + 2;
    }
    ButtSaveLinGraph = Button(controls_, g, "ButtSaveLinGraph", QStringLiteral("Save"),
                              QStringLiteral("Save Time Display as .PNG Image"), 406, y - 1, 44);
    ButtRefresh = Button(controls_, g, "ButtRefresh", QStringLiteral("Refresh"),
                         QStringLiteral("Refresh Linear Display"), 454, y - 1, 52);
}

void TFrmMain::BuildCompass() {
    auto* g = GbxCompass =
        Group(controls_, this, "GbxCompass", QStringLiteral("Compass"), QRect(512, 336, 328, 48), kBlack);
    const int y = 24;
    CbxPersistence = Check(controls_, g, "CbxPersistence", QStringLiteral("Persistence"),
                           QStringLiteral("Let blips stay on the compass display"), true, 4, y);
    CbxEnlarge = Check(controls_, g, "CbxEnlarge", QStringLiteral("Enlarge"),
                       QStringLiteral("Enlarge scale of Compass Display"), false, 90, y);
    // The two save boxes share a column: the upper one stands on the caption line.
    CbxAutoSave = Check(controls_, g, "CbxAutoSave", QStringLiteral("AutoSave"),
                        QStringLiteral("AutoSave Compass Display each 5 minutes"), false, 156, 4);
    CbxAutoSaveFast = Check(controls_, g, "CbxAutoSaveFast", QStringLiteral("Fast"),
                            QStringLiteral("AutoSave Compass Display each 10 seconds"), false, 156, y);
    ButtSaveCompass = Button(controls_, g, "ButtSaveCompass", QStringLiteral("Save"),
                             QStringLiteral("Save Compass Display as PNG Image"), 232, y - 1, 44);
    ButtClearCompass = Button(controls_, g, "ButtClearCompass", QStringLiteral("Clear"),
                              QStringLiteral("Clear Compass Display"), 280, y - 1, 44);
}

void TFrmMain::CreateTimers() {
    auto make = [this](const char* name, int interval, void (TFrmMain::*handler)()) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        connect(t, &QTimer::timeout, this, handler);
        return t;
    };
    TimerSend = make("TimerSend", 100, &TFrmMain::TimerSendTimer);
    TimerBlink = make("TimerBlink", 300, &TFrmMain::TimerBlinkTimer);
    TimerCheckHeap = make("TimerCheckHeap", 10000, &TFrmMain::TimerCheckHeapTimer);
    TimerScreenShot = make("TimerScreenShot", 1000, &TFrmMain::TimerScreenShotTimer);
    TimerSixMinutes = make("TimerSixMinutes", 1000, &TFrmMain::TimerSixMinutesTimer);
    TimerTenDays = make("TimerTenDays", 1000, &TFrmMain::TimerTenDaysTimer);
}

void TFrmMain::ConnectEvents() {
    using Handler = void (TFrmMain::*)();
    const std::pair<QPushButton*, Handler> clicks[] = {
        {ButtResetArduino, &TFrmMain::ButtResetArduinoClick},
        {ButtOtherHalf, &TFrmMain::ButtOtherHalfClick},
        {ButtClearDidResetMyself, &TFrmMain::ButtClearDidResetMyselfClick},
        {ButtReSync, &TFrmMain::ButtReSyncClick},
        {ButtChangeParameters, &TFrmMain::ButtChangeParametersClick},
        {ButtSetDefaultParameters, &TFrmMain::ButtSetDefaultParametersClick},
        {ButtEnterComment, &TFrmMain::ButtEnterCommentClick},
        {ButtNewFileName, &TFrmMain::ButtNewFileNameClick},
        {ButtSaveLinGraph, &TFrmMain::ButtSaveLinGraphClick},
        {ButtRefresh, &TFrmMain::ButtRefreshClick},
        {ButtSaveCompass, &TFrmMain::ButtSaveCompassClick},
        {ButtClearCompass, &TFrmMain::ButtClearCompassClick},
        {ButtClearMemo, &TFrmMain::ButtClearMemoClick},
    };
    for (const auto& [button, handler] : clicks)
        connect(button, &QPushButton::clicked, this, handler);

    // The trace boxes and the two AutoSave boxes have no handler: their readers look at them.
    const std::pair<QCheckBox*, Handler> changes[] = {
        {CbxTalk, &TFrmMain::CbxTalkChange},
        {CbxEnableDrive, &TFrmMain::CbxEnableDriveChange},
        {CbxForceMaximumDriveWidth, &TFrmMain::CbxForceMaximumDriveWidthChange},
        {CbxForceMinimumDriveWidth, &TFrmMain::CbxForceMinimumDriveWidthChange},
        {CbxPlotRim_1, &TFrmMain::CbxPlotRim_1Change},
        {CbxPlotRim_2, &TFrmMain::CbxPlotRim_2Change},
        {CbxEnlarge, &TFrmMain::CbxEnlargeChange},
        {CbxCalibrateHallSensors, &TFrmMain::CbxCalibrateHallSensorsChange},
        {CbxLogRaw, &TFrmMain::CbxLogRawChange},
        {CbxAutoZero, &TFrmMain::CbxAutoZeroChange},
        {CbxHallOnly, &TFrmMain::CbxHallOnlyChange},
        {CbxMemo, &TFrmMain::CbxMemoChange},
        {CbxPersistence, &TFrmMain::CbxPersistenceChange},
    };
    for (const auto& [box, handler] : changes)
        connect(box, &QCheckBox::toggled, this, handler);
}

// --- handlers: each runs the console's handler of the same name inside the error guard ------------------

void TFrmMain::FormCreate() {
    Guarded([this] { ::FormCreate(exeDir_); });
}

#define FORWARD_EVENT(handler)                                                                               \
    void TFrmMain::handler() {                                                                               \
        Guarded([] { ::handler(); });                                                                        \
    }

FORWARD_EVENT(TimerSendTimer)
FORWARD_EVENT(TimerBlinkTimer)
FORWARD_EVENT(TimerCheckHeapTimer)
FORWARD_EVENT(TimerScreenShotTimer)
FORWARD_EVENT(TimerSixMinutesTimer)
FORWARD_EVENT(TimerTenDaysTimer)
FORWARD_EVENT(CbxTalkChange)
FORWARD_EVENT(CbxEnableDriveChange)
FORWARD_EVENT(CbxForceMaximumDriveWidthChange)
FORWARD_EVENT(CbxForceMinimumDriveWidthChange)
FORWARD_EVENT(CbxPlotRim_1Change)
FORWARD_EVENT(CbxPlotRim_2Change)
FORWARD_EVENT(CbxEnlargeChange)
FORWARD_EVENT(CbxCalibrateHallSensorsChange)
FORWARD_EVENT(CbxLogRawChange)
FORWARD_EVENT(CbxAutoZeroChange)
FORWARD_EVENT(CbxHallOnlyChange)
FORWARD_EVENT(CbxMemoChange)
FORWARD_EVENT(CbxPersistenceChange)
FORWARD_EVENT(ButtResetArduinoClick)
FORWARD_EVENT(ButtOtherHalfClick)
FORWARD_EVENT(ButtClearDidResetMyselfClick)
FORWARD_EVENT(ButtReSyncClick)
FORWARD_EVENT(ButtChangeParametersClick)
FORWARD_EVENT(ButtSetDefaultParametersClick)
FORWARD_EVENT(ButtEnterCommentClick)
FORWARD_EVENT(ButtNewFileNameClick)
FORWARD_EVENT(ButtSaveLinGraphClick)
FORWARD_EVENT(ButtRefreshClick)
FORWARD_EVENT(ButtSaveCompassClick)
FORWARD_EVENT(ButtClearCompassClick)
FORWARD_EVENT(ButtClearMemoClick)

#undef FORWARD_EVENT

// --- ConsoleView -----------------------------------------------------------------------------------------

QWidget* TFrmMain::Control(std::string_view control) const {
    QWidget* w = controls_.value(QString::fromUtf8(control.data(), static_cast<qsizetype>(control.size())));
    if (!w)
        throw ConsoleError("The main window has no control named " + std::string(control));
    return w;
}

template <class W> W* TFrmMain::ControlAs(std::string_view control, const char* kind) const {
    W* w = qobject_cast<W*>(Control(control));
    if (!w)
        throw ConsoleError("The control " + std::string(control) + " is no " + kind);
    return w;
}

void TFrmMain::SetText(std::string_view control, const std::string& text) {
    auto* e = ControlAs<QLineEdit>(control, "edit box");
    e->setText(QString::fromStdString(text));
    // Show the start of a text that is longer than its box.
    e->setCursorPosition(0);
}

std::string TFrmMain::Text(std::string_view control) const {
    return ControlAs<QLineEdit>(control, "edit box")->text().toStdString();
}

bool TFrmMain::Checked(std::string_view control) const {
    return ControlAs<QCheckBox>(control, "check box")->isChecked();
}

void TFrmMain::SetChecked(std::string_view control, bool checked) {
    ControlAs<QCheckBox>(control, "check box")->setChecked(checked);
}

void TFrmMain::SetCheckedQuiet(std::string_view control, bool checked) {
    auto* box = ControlAs<QCheckBox>(control, "check box");
    const QSignalBlocker quiet(box);
    box->setChecked(checked);
}

void TFrmMain::SetColor(std::string_view control, TColor color) {
    auto* lamp = ControlAs<QLabel>(control, "lamp");
    QPalette pal = lamp->palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(ToRgb(color)));
    lamp->setPalette(pal);
}

TColor TFrmMain::Color(std::string_view control) const {
    return FromRgb(ControlAs<QLabel>(control, "lamp")->palette().color(QPalette::Window).rgb());
}

void TFrmMain::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void TFrmMain::MemoAdd(const std::string& line) {
    QTextCursor append(Memo->document());
    append.movePosition(QTextCursor::End);
    if (memoEmpty_)
        memoEmpty_ = false;
    else
        append.insertBlock();
    append.insertText(QString::fromStdString(line));

    // Caret at the end of the whole text brings the newest line into view.
    QTextCursor caret = Memo->textCursor();
    caret.setPosition(Memo->document()->characterCount() - 1);
    Memo->setTextCursor(caret);
    Memo->ensureCursorVisible();
}

void TFrmMain::MemoClear() {
    Memo->clear();
    memoEmpty_ = true;
}

std::vector<std::string> TFrmMain::MemoLines() const {
    std::vector<std::string> lines;
    if (memoEmpty_)
        return lines;
    for (QTextBlock b = Memo->document()->begin(); b.isValid(); b = b.next())
        lines.push_back(b.text().toStdString());
    return lines;
}

Canvas& TFrmMain::LinGraphCanvas() {
    return LinGraph->Surface();
}

void TFrmMain::SetLinGraphSize(int width, int height) {
    LinGraph->SetSize(width, height);
}
