#pragma once

#include "ui/ModalLayer.h"

class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;

namespace mireva {

class Appearance;
class UpdateController;
class UpdateStore;

// The offer of a new version, over the whole window on a dimmed backdrop: the version, its
// notes, and "稍后提醒" / "立即更新"; while downloading, the progress instead of the buttons.
// Shown while the store has an update; as a modal layer it keeps the keyboard inside, and
// Escape means "稍后提醒" unless a download runs.
class UpdateDialog : public ModalLayer {
    Q_OBJECT
public:
    UpdateDialog(UpdateStore& store, UpdateController& controller, Appearance& appearance,
                 QWidget* parent = nullptr);

    QPushButton* laterButton() const { return m_later; }
    QPushButton* updateButton() const { return m_update; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* versionLabel() const { return m_version; }
    QLabel* notesLabel() const { return m_notes; }
    QLabel* progressLabel() const { return m_percent; }
    QWidget* readyLine() const { return m_ready; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dismiss() override;
    QWidget* initialFocus() const override;

private:
    void sync();
    QRect cardRect() const;

    UpdateStore& m_store;
    UpdateController& m_controller;
    Appearance& m_appearance;
    QWidget* m_card;
    QWidget* m_header;
    QLabel* m_version;
    QLabel* m_notes;
    QScrollArea* m_notesArea;
    QWidget* m_downloading;
    QLabel* m_percent;
    QProgressBar* m_progress;
    QPropertyAnimation* m_progressAnimation;
    QWidget* m_ready;
    QWidget* m_buttons;
    QPushButton* m_later;
    QPushButton* m_update;
};

} // namespace mireva
