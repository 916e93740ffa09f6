// kdmupdate's main window: checks at start-up that the unit answers, and runs
// update packages. Each record of a package writes one image into the unit's
// flash and verifies it; the first failure ends the run.
#pragma once

#include "Program.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QFrame;
class QPushButton;

namespace kdm::ui {
class StatusLine;
}

namespace kdmupdate {

class Form2;

class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(Program &program, QWidget *parent = nullptr);
    ~Form1() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void presenceCheck();
    void runUpdate();
    void showMicrocontrollerWindow();
    // Ends the program, or, during a run, once its current record has finished.
    void requestEnd();
    // Closes the handles and ends the program.
    void endNow();
    bool microcontrollerWindowOnScreen() const;
    void endWhenNoWindowIsLeft();

    Program &m_program;
    QPixmap m_background;
    bool m_closed = false;
    QPointer<Form2> m_form2;
    kdm::ui::StatusLine *Text1;
    QPushButton *Command21;
    QFrame *Picture1;
    QWidget *Shape1;
    kdm::ui::StatusLine *Text2;
    QPushButton *Command1;
};

} // namespace kdmupdate
