// The in-list answers receiver (see inlistanswers_fixture.h).

#include "inlistanswers_fixture.h"

namespace ObjTest
{

const char *InListAnswers::slot()
{
    return SLOT(answer(bool, QString));
}

void InListAnswers::answer(bool isInList, const QString &name)
{
    answers.append({isInList, name});
}

} // namespace ObjTest

#include "moc_inlistanswers_fixture.cpp"
