#pragma once
// The program's one window: the table view filling the whole client area.
#include <QWidget>

class TVISUALMOXDB;

class TForm1 : public QWidget {
public:
    explicit TForm1(QWidget* parent = nullptr);

    TVISUALMOXDB* VISUALMOXDB1;
};

// The main form, created by the start-up code.
extern TForm1* Form1;
