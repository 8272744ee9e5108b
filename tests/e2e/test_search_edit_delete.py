import os
import unittest

from harness import BLOCK, CafeTest, boxed, pack



ITEMS = [("Tea", "T1", 2.5, 10), ("Milk", "M1", 10.0, 3), ("Cake", "C1", 4.0, 0), ("Chai", "T2", 2.75, -1)]


class SearchEditDeleteTest(CafeTest):
    def start_with_items(self):
        s = self.start()
        with open(os.path.join(s.dir, "record.txt"), "wb") as f:
            f.write(pack(ITEMS))
        s.login()
        return s

    def test_rate_search_lists_the_range_and_returns_to_the_search_menu(self):
        s = self.start_with_items()
        s.keys("Down", "Down", "Down", "Down", "Enter")
        s.wait_for("SEARCH MENU")
        s.keys("Down", "Enter")
        s.wait_for("Enter Lower Range:")
        s.type("2.5")
        s.keys("Enter")
        s.wait_for("Enter Upper Range:")
        s.type("2.75")
        s.keys("Enter")
        s.wait_for("Chai")
        self.assertEqual(s.row(17), " " * 32 + "DISPLAYING ALL ORDERS")
        self.assertEqual(s.row(26), " " * 19 + "1      Tea          T1          2.50         10")
        self.assertEqual(s.row(27), " " * 19 + "2     Chai          T2          2.75         -1")
        self.assertEqual(s.row(28), "")
        s.type("x")
        s.answer("x")
        s.wait_for("SEARCH MENU")
        self.assertEqual(s.row(23), " " * 25 + BLOCK + "    " + " - By Code          " + BLOCK)
        self.assertEqual(s.file("record.txt"), pack(ITEMS))

    def test_edit_changes_the_quantity_in_place(self):
        s = self.start_with_items()
        s.keys("Down", "Down", "Enter")
        s.wait_for("EDIT ORDERS")
        s.type("M1")
        s.keys("Enter")
        s.wait_for("Do You Want To Edit This Record?(y/n):")
        for y, text in ((27, "name       = Milk"), (28, "code       = M1"), (29, "rate       = 10"),
                        (30, "quantity   = 3")):
            self.assertEqual(s.row(y), boxed(text, 25, 20, 63))
        s.type("y")
        s.wait_for(" Enter Your Choice(1, 2, 3, 4)")
        s.type("4")
        s.keys("Enter")
        s.wait_for(" Enter New Quantity:")
        s.type("-20")
        s.keys("Enter")
        s.wait_for("--- Item Edited---")
        self.assertEqual(s.row(18), boxed("EDIT RECORDS", 35, 23, 65))
        self.assertEqual(s.row(30), boxed("--- Item Edited---", 27, 23, 65))
        items = list(ITEMS)
        items[1] = ("Milk", "M1", 10.0, -20)
        self.assertEqual(s.file("record.txt"), pack(items))
        s.type("x")
        s.wait_for("CAFE MENU")

    def test_delete_removes_the_item_and_keeps_the_order(self):
        s = self.start_with_items()
        s.keys("Down", "Down", "Down", "Down", "Down", "Enter")
        s.wait_for("DELETE ORDERS")
        s.type("M1")
        s.keys("Enter")
        s.wait_for("---Item Deleted---")
        self.assertEqual(s.row(29), boxed("---Item Deleted---", 27, 23, 51))
        self.assertEqual(s.file("record.txt"), pack(item for item in ITEMS if item[1] != "M1"))
        self.assertIsNone(s.file("record1.txt"))
        s.type("x")
        s.wait_for("CAFE MENU")
        s.keys("Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
