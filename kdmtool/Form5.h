// The capture window, "KDM-9 Capture Tool": reads the unit's current input
// frame line by line into the program's FrameBuffer and shows it as it
// arrives, saves it as a bitmap, and works the unit's four stored-image slots.
//
// Loading the window returns the unit to its live picture, selects its RGB
// input and checks that its FPGA selection is B2; without B2 only the slot
// buttons and exit stay usable until the window is loaded again.
#pragma once

#include "operations/FrameCapture.h"

#include "ui/ProgramServices.h"

#include <QWidget>

#include <array>
#include <cstdint>

class QAbstractButton;
class QCheckBox;
namespace kdm::ui {
class TickTimer;
}

namespace kdmtool {

using kdm::operations::CaptureGeometry;
using kdm::operations::CaptureState;

class CapturePicture;
class StatusTextBox;

class Form5 : public QWidget {
    Q_OBJECT
public:
    Form5(kdm::ui::ProgramServices &services, CaptureState &capture, QWidget *parent = nullptr);

protected:
    // While a capture or a REC sequence runs, closing hides the window and
    // lets the sequence end first: a capture stops after its current line and
    // still sends FreezeSet. The window closes once the sequence has ended.
    void closeEvent(QCloseEvent *event) override;
    // Shown again before a put-off close took effect: it stays open.
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void record();                  // Command1, REC
    void capture();                 // Command2
    void saveBitmap();              // Command4
    void showStoredImage(int slot); // Command6 to Command9
    void showLivePicture();         // Command10

    void fitPicture(const CaptureGeometry &geometry);

    kdm::ui::ProgramServices &m_services;
    CaptureState &m_capture;

    std::int16_t FreezeState = 0;
    std::int16_t StopRequested = 0;

    CapturePicture *Picture1;
    QAbstractButton *Command6;
    QAbstractButton *Command7;
    QAbstractButton *Command8;
    QAbstractButton *Command9;
    QCheckBox *Check1;
    QCheckBox *Check2;
    QCheckBox *Check3;
    QCheckBox *Check4;
    QAbstractButton *Command10;
    QAbstractButton *Command1;
    QAbstractButton *Command2;
    QAbstractButton *Command3;
    QAbstractButton *Command4;
    QAbstractButton *Command5;
    StatusTextBox *Text1;
    // Timer1 and its counter CaptureTicks, every CaptureTick: REC's pauses.
    kdm::ui::TickTimer *m_captureTicks;

    std::array<QCheckBox *, 4> m_slotUsed;
};

} // namespace kdmtool
