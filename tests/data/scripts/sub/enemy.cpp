// Row 3 refers to a name that does not exist.
void enemy_update()
{
    undefinedThing = 1;
}
