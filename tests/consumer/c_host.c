/* A C host: the headers must stop it with a message that says they are C++. */
#include <multitracking/multitracking.h>

int main(void)
{
    return 0;
}
