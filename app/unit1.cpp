// The main form, built in the order in which its stored properties take effect.
#include "app/unit1.h"

#include <QVBoxLayout>

#include "platform/classes.h"
#include "view/visualmoxdb.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kDesignWidth = 460;
constexpr int kDesignHeight = 400;

// The picture the view shows until it first composes at its real size: the view's own
// composition of a new table at the design size.
void ComposeDesignTimePicture(TMemoryStream& picture) {
    TVISUALMOXDB designer;
    designer.resize(kDesignWidth, kDesignHeight);
    designer.Redraw(false);
    designer.PictureStream->SetPosition(0);
    picture.LoadFromStream(*designer.PictureStream);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setGeometry(335, 192, kDesignWidth, kDesignHeight);
    setWindowTitle(QStringLiteral("Form1"));

    VISUALMOXDB1 = new TVISUALMOXDB(this);
    VISUALMOXDB1->setGeometry(0, 0, kDesignWidth, kDesignHeight);
    // Aligned to the whole client area.
    auto* client = new QVBoxLayout(this);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);
    client->addWidget(VISUALMOXDB1);

    TMemoryStream picture;
    ComposeDesignTimePicture(picture);
    VISUALMOXDB1->LoadPicture(picture);

    VISUALMOXDB1->SetSHOWMOXDBINFORMATIONS(true);
    VISUALMOXDB1->SetSHOWDIALOGS(true);
    VISUALMOXDB1->SetSCROLLBARTHICKNESS(10);
}
