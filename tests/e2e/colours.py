"""The page's colours, as the tests look for them on the screen."""

TEAL = (0x20, 0xE3, 0xD2)  # the heading's "Bastor"
GREY = (0x9A, 0x9A, 0x9A)  # the organisation line
TOP_ROWS = 120  # logical rows holding the heading and the organisation line


def count_colour(rgb_rows, colour, tolerance=24):
    """How many pixels of rows of (r, g, b) are `colour`, give or take `tolerance`."""
    return sum(1 for row in rgb_rows for pixel in row
               if all(abs(pixel[i] - colour[i]) < tolerance for i in range(3)))
