package demo;

import java.util.List;
import java.util.*;
import static java.lang.Math.max;
import Single;

public class App {
    private int total = compute(1);

    static {
        compute(2);
    }

    App() {
        compute(3);
    }

    @Override
    public void start(String[] args) {
        compute(4);
        this.compute(5);
        other.compute(6);
        helper.run();
        new Runnable() {
            public void run() {
                compute(7);
            }
        };
    }

    int compute(int a, String... rest) {
        return a;
    }

    void noargs() {}

    interface Listener {
        void fire();
    }

    enum Mode { ON, OFF }
}
