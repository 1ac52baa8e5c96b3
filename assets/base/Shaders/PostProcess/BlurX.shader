One pass of the camera's blur stage: a 9-tap Gaussian along "orientation" (the camera passes (1, 0)), taps one target texel
apart. Drawn as a 2D image, so it takes the image-drawing interface.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
uniform mat4 projectionmatrix;
uniform mat4 drawmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];
varying vec2 uv;

void main()
{
	int corner = int(vertex_position.x);
	vec2 p = position[corner] + offset;
	uv = texcoords[corner];
	gl_Position = projectionmatrix * drawmatrix * vec4(p, 0.0, 1.0);
}

@OpenGL2.Fragment
#version 120
uniform sampler2D texture0;
uniform vec2 buffersize;
uniform vec2 orientation;
varying vec2 uv;

void main()
{
	vec2 step = orientation / buffersize;
	float weights[5];
	weights[0] = 0.2270270270;
	weights[1] = 0.1945945946;
	weights[2] = 0.1216216216;
	weights[3] = 0.0540540541;
	weights[4] = 0.0162162162;
	vec4 sum = texture2D(texture0, uv) * weights[0];
	for (int i = 1; i < 5; i++) {
		sum += texture2D(texture0, uv + step * float(i)) * weights[i];
		sum += texture2D(texture0, uv - step * float(i)) * weights[i];
	}
	gl_FragColor = sum;
}
