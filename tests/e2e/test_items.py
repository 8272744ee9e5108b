import time
import unittest

from harness import CafeTest, add_tea, boxed, record


class ItemsTest(CafeTest):
    def test_add_bill_and_list_an_item(self):
        s = self.start()
        s.login()
        add_tea(s)
        self.assertEqual(s.row(18), boxed(" ADD ORDERS ", 32))
        self.assertEqual(s.row(25), boxed("Enter New Code Of Item:T1"))
        self.assertEqual(s.row(28), boxed("Enter Rate Of The Item:2.5"))
        self.assertEqual(s.row(30), boxed("Enter Quantity Of The Item:10"))
        self.assertEqual(s.row(32), boxed("Enter Name Of The Item:Tea"))
        self.assertEqual(s.file("record.txt"), record("Tea", "T1", 2.5, 10))
        s.type("n")
        s.wait_for("CAFE MENU")

        s.answer_keys("Enter")  # not the Enter of the "n"
        s.wait_for("CUSTOMER'S BILL")
        s.type("T1")
        s.keys("Enter")
        s.wait_for("Enter Quantity:")
        s.type("3")
        s.keys("Enter")
        s.wait_for("7.50")
        self.assertEqual(s.row(29), " " * 14 + "1      Tea" + " " * 12 + "3" + " " * 11 + "2.50" + " " * 9 + "7.50")
        self.assertEqual(s.file("record.txt"), record("Tea", "T1", 2.5, 7))
        s.type("end")
        s.keys("Enter")
        s.wait_for("TOTAL AMOUNT")
        self.assertEqual(s.row(36), " " * 30 + "TOTAL AMOUNT = NRs.   7.50")
        s.type("x")
        s.wait_for("CAFE MENU")

        s.keys("Down", "Down", "Down", "Enter")
        s.wait_for("DISPLAYING ALL ORDERS")
        self.assertEqual(s.row(26), " " * 19 + "1      Tea          T1          2.50          7")
        s.type("x")
        s.answer("x")
        s.wait_for("CAFE MENU")
        s.keys("Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.file("record.txt"), record("Tea", "T1", 2.5, 7))

    def test_keys_typed_ahead_at_the_add_screen(self):
        """On the real terminal, at a normal pace: the code typed after the y is the
        code, and a yes typed out fast leaves the code prompt empty."""
        s = self.start()
        s.login()
        s.keys("Down", "Enter")
        s.wait_for("Enter New Record(Y/N)?")
        for key in ("y", "C", "1"):
            s.type(key)
            time.sleep(0.12)
        s.keys("Enter")
        s.wait_for("Enter Rate Of The Item:")
        self.assertEqual(s.row(25), boxed("Enter New Code Of Item:C1"))
        for text in ("3", "20", "Tea"):
            s.type(text)
            s.keys("Enter")
        s.wait_for("Enter New Record(Y/N)?")
        s.type("yes")
        s.keys("Enter")
        s.wait_for("ADD ORDERS")
        s.answer("C2")
        s.wait_for("Enter New Code Of Item:C2")
        self.assertEqual(s.file("record.txt"), record("Tea", "C1", 3, 20))

    def test_refusals_leave_the_file_as_it_was(self):
        s = self.start()
        s.login()
        add_tea(s)
        s.type("y")
        s.wait_for("Enter New Code Of Item:")
        for code, message in (("T1", "Code Already Exists"), ("LONG", "Code Is Too Long")):
            s.answer(code + "ER" if message.endswith("Long") else code)
            s.keys("Enter")
            s.wait_for(message)
            self.assertEqual(s.row(30), boxed(message, 26))
            self.assertEqual(s.row(32), boxed("Enter Again", 29))
            s.type("x")
            s.wait_gone(message)
        self.assertEqual(s.file("record.txt"), record("Tea", "T1", 2.5, 10))

    def test_a_small_terminal_follows_the_bill(self):
        s = self.start(width=80, height=24)
        s.login()
        add_tea(s)
        s.type("n")
        s.wait_for("CAFE MENU")
        s.answer_keys("Enter")  # not the Enter of the "n"
        s.wait_for("Enter Item Code:")
        s.type("T1")
        s.keys("Enter")
        s.type("4")
        s.keys("Enter")
        s.type("end")
        s.keys("Enter")
        rows = s.wait_for("TOTAL AMOUNT = NRs.  10.00")
        self.assertIn(" " * 14 + "1      Tea            4           2.50        10.00", rows)
        self.assertEqual(s.file("record.txt"), record("Tea", "T1", 2.5, 6))


if __name__ == "__main__":
    unittest.main()
