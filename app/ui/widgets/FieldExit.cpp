#include "widgets/FieldExit.h"

#include <QFocusEvent>

namespace {

class ExitFilter : public QObject {
  public:
    ExitFilter(QWidget *field, std::function<bool()> check)
        : QObject(field), field_(field), check_(std::move(check))
    {
        field->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != field_ || event->type() != QEvent::FocusOut || refocusing_)
            return false;
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason: return false;
        default: break;
        }
        if (check_() || !field_->isVisible())
            return false;
        // Taken back at once, so that whatever was about to get the focus sees it has not.
        refocusing_ = true;
        field_->setFocus(Qt::OtherFocusReason);
        refocusing_ = false;
        return true;
    }

  private:
    QWidget *field_;
    std::function<bool()> check_;
    // While one field takes the focus back, the control that briefly had it is not checked.
    static inline bool refocusing_ = false;
};

} // namespace

void CheckOnExit(QWidget *field, std::function<bool()> check)
{
    new ExitFilter(field, std::move(check));
}
