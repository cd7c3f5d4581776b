#pragma once
// TADVIMAGE: an image control that reports a click or a drag, with its distance, as one
// event: "MOUSECLICK" (X, Y) when released where it was pressed, else "MOUSEDRAG" with
// (press X - release X) x FactorX and (press Y - release Y) x FactorY. Coordinates are the
// control's own. It runs on the thread that delivers its mouse events and has no lock.
#include <QLabel>

#include <cstdint>
#include <functional>
#include <string>

class TADVIMAGE : public QLabel {
public:
    using TEVENIMENT =
        std::function<void(QObject* SENDER, const std::string& EVENIMENTUL, int32_t PARAM1, int32_t PARAM2)>;

    explicit TADVIMAGE(QWidget* owner = nullptr);

    const TEVENIMENT& GetEVENIMENT() const { return EVENIMENT; }
    void SetEVENIMENT(TEVENIMENT handler) { EVENIMENT = std::move(handler); }
    // True: the horizontal (vertical) distance keeps its sign; False turns it.
    bool GetINVERTX() const { return FactorX == 1; }
    void SetINVERTX(bool value) { FactorX = value ? 1 : -1; }
    bool GetINVERTY() const { return FactorY == 1; }
    void SetINVERTY(bool value) { FactorY = value ? 1 : -1; }
    // Kept for the holder; nothing here reads it.
    bool GetINVERTSW() const { return INVERTSW; }
    void SetINVERTSW(bool value) { INVERTSW = value; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Raise(const std::string& word, int32_t param1, int32_t param2);

    TEVENIMENT EVENIMENT;
    bool Pressed = false;
    int32_t DownX = 0;
    int32_t DownY = 0;
    int32_t FactorX = 1;
    int32_t FactorY = 1;
    bool INVERTSW = false;
};

namespace advimage {
// Puts TADVIMAGE on the component set's page.
void Register();
}  // namespace advimage
