// The floor the program's memory and start time are measured against: a bare Qt window
// that shows one line of Chinese text (what any Chinese Qt program pays for fonts).
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("今天的任务：整理周报，预约体检"));
    label.resize(480, 120);
    label.show();
    return app.exec();
}
